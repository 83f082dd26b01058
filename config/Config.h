#pragma once

// The settings store.
//
// Settings are named values with dotted names such as "Protection.Gui.LanguageId":
// the last component is the registry value name, the others form the key path
// below the product's settings key "SOFTWARE\Ostravel\Brenwick\Keys\Settings\"
// in HKEY_CURRENT_USER (read first) or HKEY_LOCAL_MACHINE (read second). Integer
// settings are REG_DWORD values, string settings REG_SZ values; a value of any
// other type counts as absent.
//
// A Config object holds the in-memory snapshot that the rest of the process
// reads. InitializeSettings loads the built-in settings (the table below) from
// the registry, using their defaults where the registry has no usable value;
// the defaults of the text settings are localized and come from a TextSource
// (the application's current language). The snapshot can be changed in memory;
// the static operations read and write the registry directly (writes always go
// to HKEY_CURRENT_USER).
//
// The store takes no locks: callers that change the snapshot from several
// threads serialise themselves.
//
// The snapshot and the name arithmetic are platform-independent; the registry
// operations exist in the Windows build only.

#include "lcommon/core/LPlatform.h"
#include "lcommon/core/LUnicodeString.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class Config
{
public:
    // Supplies the localized texts the defaults of the text settings are made of
    // (string id -> text in the current user-interface language).
    class TextSource
    {
    public:
        virtual LUnicodeString LoadText(unsigned int id) = 0;

    protected:
        ~TextSource() = default;
    };

    enum SettingType
    {
        kIntegerSetting,
        kStringSetting
    };

    // One built-in setting: an integer setting defaults to `defaultValue`; a
    // string setting defaults to the text with the id `defaultValue`, or to the
    // empty text when that is 0.
    struct BuiltInSetting
    {
        const LWChar* name;
        SettingType type;
        unsigned int defaultValue;
    };

    // The text of the settings key below a root key, ending in "\".
    static const LWChar* const kSettingsKey;

    // The built-in settings in the order InitializeSettings loads them.
    static const BuiltInSetting* GetBuiltInSettings(unsigned int& count);

    Config() = default;

    // Snapshot operations.
#ifdef _WIN32
    // Loads every built-in setting, in table order, from the registry (user hive
    // first, machine hive second) with its default, and stores it in the
    // snapshot. Names that are not built in keep their snapshot values.
    void InitializeSettings(TextSource& texts);
    // The same with any callable `LUnicodeString (unsigned int id)` as text source.
    template <class Function> void InitializeSettingsWith(Function&& loadText)
    {
        FunctionTextSource<Function> texts(loadText);
        InitializeSettings(texts);
    }
#endif
    // The snapshot value; a name not present yet is inserted with 0.
    unsigned int GetInteger(const LUnicodeString& name);
    // Changes the snapshot only.
    void SetInteger(const LUnicodeString& name, unsigned int value);
    // The snapshot text; a name not present yet is inserted with the empty text.
    LUnicodeString GetString(const LUnicodeString& name);
    // Changes the snapshot only. The value of a built-in text setting (the ones the
    // windows and the error report show: contacts, company and product names, pages,
    // picture files) is stored with its control characters replaced (see
    // WithoutControlCharacters), however it was set: loaded from the registry or set
    // by a caller.
    void SetString(const LUnicodeString& name, const LUnicodeString& value);

    // `value` with every control character other than tab (U+0000-U+001F, U+007F,
    // U+0080-U+009F) replaced by a space: no lone CR or LF can break the report's
    // CR LF lines or add a line of its own, and no BEL or ESC is drawn as a box.
    static LUnicodeString WithoutControlCharacters(const LUnicodeString& value);

#ifdef _WIN32
    // Registry operations (no snapshot involved). The writes create the missing
    // keys below HKEY_CURRENT_USER and store REG_DWORD or REG_SZ; 1 on success,
    // 0 when the registry refused. A name without "." (or ending in ".") raises
    // LBaseException.
    static unsigned int WriteInteger(LUnicodeString name, unsigned int value);
    static unsigned int WriteString(LUnicodeString name, LUnicodeString value);
    // Whether the settings key + `path` ("." separating the key names) exists
    // under HKEY_CURRENT_USER (`currentUser` non-zero) or HKEY_LOCAL_MACHINE.
    static unsigned int IsPathDefined(LUnicodeString path, unsigned int currentUser);
    // 1 when the key exists under HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
    static unsigned int IsPathDefined(LUnicodeString path);
#endif

    // Name arithmetic.
    //
    // Splits a setting name: on return `path` is the key path below the settings
    // key ("\" separating the key names, empty for a name such as ".LogFile")
    // and `valueName` the text after the last ".". A name without "." or ending
    // in "." raises LBaseException.
    static void NormalizeAndSplitPath(LUnicodeString& path, LUnicodeString& valueName);
    // A dotted key path with every "." replaced by "\".
    static LUnicodeString DotsToBackslashes(const LUnicodeString& path);
    // The settings key followed by `keyPath`.
    static LUnicodeString MakeSettingsKeyPath(const LUnicodeString& keyPath);

    // Number of names in the snapshot, by kind (diagnostics and tests).
    size_t GetIntegerCount() const
    {
        return m_integers.size();
    }
    size_t GetStringCount() const
    {
        return m_strings.size();
    }

private:
    struct NameHash
    {
        size_t operator()(const LUnicodeString& name) const;
    };
    struct NameEqual
    {
        bool operator()(const LUnicodeString& left, const LUnicodeString& right) const
        {
            return left == right;
        }
    };

#ifdef _WIN32
    template <class Function> class FunctionTextSource : public TextSource
    {
    public:
        explicit FunctionTextSource(Function& function) : m_function(function) {}
        LUnicodeString LoadText(unsigned int id) override { return m_function(id); }

    private:
        Function& m_function;
    };
#endif

    std::unordered_map<LUnicodeString, LUnicodeString, NameHash, NameEqual> m_strings;
    std::unordered_map<LUnicodeString, unsigned int, NameHash, NameEqual> m_integers;
};
