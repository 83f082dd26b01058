// The environment functions that kelvarn.exe exports to the built-in GUI and to
// GUI plug-ins, and the interface version item.
//
// Each export is a thin adapter: 0-terminated wide arguments become
// LUnicodeStrings (a null pointer is the empty text), the owning operation is
// called, and a text result is handed back as a PseString allocated with
// PSE_MemoryAlloc. Nothing is caught here: exceptions pass to the calling
// module, which shares the executable's exception model.

#include "sdk/Exports.h"

#include "config/Config.h"
#include "config/ConfigReader.h"
#include "config/SystemManager.h"
#include "diagnostics/InformationCollectingThread.h"
#include "sdk/PseStrings.h"
#include "lcommon/core/LException.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LUnicodeString.h"
#include "lcommon/system/LSharedMemory.h"
#include "lcommon/system/OsVersion.h"
#include "resources/portable/OverlayManager.h"
#include "sdk/SessionNames.h"
#include "shell/ModeFlags.h"
#include "shell/UserInterface.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// The block another component of the runtime creates; its first 4 bytes
// receive the error code of a failure reported without GUI.
const wchar_t kNoGuiErrorBlockName[] = KELVARN_NO_GUI_ERROR_BLOCK_NAME;

// The language of the overlay resources when the current one has none.
const unsigned int kFallbackOverlayLanguage = 1033;

// Sizes above 2^64 - 32 are refused, as the C runtime's malloc refuses them.
const size_t kLargestAllocation = SIZE_MAX - 31;

LUnicodeString Text(const wchar_t* text)
{
    return text != nullptr ? LUnicodeString(text) : LUnicodeString();
}

// A block from the export heap, or an exception when the heap is exhausted:
// nothing is ever handed back half-filled.
void* AllocateOrThrow(size_t size, const char* location, unsigned int line)
{
    void* block = PSE_MemoryAlloc(size);
    if (block == nullptr)
    {
        throw LUnicodeStringException(LW("Unable to allocate memory"), location, line);
    }
    return block;
}

} // namespace

extern "C"
{

    char ProtectSdkVersion[39] = "{4F8B2D17-6C3E-4A91-B5D0-2E97C8A1F364}";

    // ---- Memory ------------------------------------------------------------------

    void* PSE_MemoryAlloc(size_t size)
    {
        if (size > kLargestAllocation)
        {
            return nullptr;
        }
        return malloc(size == 0 ? 1 : size);
    }

    void PSE_MemoryFree(void* block)
    {
        free(block);
    }

    // ---- Exceptions --------------------------------------------------------------

    void PSE_DisplayExceptionMessage(const LBaseException& e)
    {
        UserInterface::DisplayExceptionMessage(e);
    }

    void PSE_ThrowStringException(const wchar_t* message, const char* location, unsigned int line)
    {
        throw LUnicodeStringException(Text(message), location, line);
    }

    // ---- Process state -----------------------------------------------------------

    unsigned int PSE_GetHostProcessId()
    {
        return g_hostProcessId;
    }

    unsigned int PSE_IsGuiAvailable()
    {
        return g_guiAvailable;
    }

    bool PSE_IsTransceiverValid()
    {
        return UserInterface::Instance().IsTransceiverValid();
    }

    PseString PSE_GetUserInterfaceModulePathName()
    {
        return MakePseString(UserInterface::Instance().GetModulePathName());
    }

    void PSE_GetNativeOsVersion(OSVERSIONINFOW* info)
    {
        // The record is the 8-bit layout (148 bytes), which fits in the caller's
        // wide record.
        if (info == nullptr || !GetNativeOsVersion(reinterpret_cast<OSVERSIONINFOA*>(info)))
        {
            throw LBaseException("void __cdecl PSE_GetNativeOsVersion(struct _OSVERSIONINFOW *)", __LINE__);
        }
    }

    // ---- Settings ----------------------------------------------------------------

    unsigned int PSE_GetInteger(const wchar_t* name)
    {
        return UserInterface::Instance().GetSettings().GetInteger(Text(name));
    }

    void PSE_SetInteger(const wchar_t* name, unsigned int value)
    {
        UserInterface::Instance().GetSettings().SetInteger(Text(name), value);
    }

    PseString PSE_GetString(const wchar_t* name)
    {
        return MakePseString(UserInterface::Instance().GetSettings().GetString(Text(name)));
    }

    void PSE_SetString(const wchar_t* name, const wchar_t* value)
    {
        UserInterface::Instance().GetSettings().SetString(Text(name), Text(value));
    }

    unsigned int PSE_IsPathDefined(const wchar_t* path)
    {
        return Config::IsPathDefined(Text(path));
    }

    unsigned int PSE_ReadInteger(const wchar_t* name, unsigned int defaultValue)
    {
        return ConfigReader::ReadInteger(Text(name), defaultValue);
    }

    PseString PSE_ReadString(const wchar_t* name, const wchar_t* defaultValue)
    {
        return MakePseString(ConfigReader::ReadString(Text(name), Text(defaultValue)));
    }

    unsigned int PSE_WriteInteger(const wchar_t* name, unsigned int value)
    {
        return Config::WriteInteger(Text(name), value);
    }

    unsigned int PSE_WriteString(const wchar_t* name, const wchar_t* value)
    {
        return Config::WriteString(Text(name), Text(value));
    }

    unsigned int PSE_WriteRegFile(const wchar_t* fileName, HKEY root, const wchar_t* keyPath)
    {
        try
        {
            SystemManager::WriteRegFile(Text(fileName), root, Text(keyPath));
            return 0;
        }
        L_CATCH_ADD_CALLER_AT(
            "unsigned int __cdecl PSE_WriteRegFile(const wchar_t *,struct HKEY__ *,const wchar_t *)")
    }

    // ---- Texts and languages -----------------------------------------------------

    PseString PSE_LoadString(unsigned int id)
    {
        return MakePseString(UserInterface::Instance().LoadString(id));
    }

    unsigned int PSE_GetCurrentLanguage()
    {
        return UserInterface::Instance().GetCurrentLanguage();
    }

    void PSE_SetCurrentLanguage(unsigned int language)
    {
        UserInterface::Instance().SetLanguage(language);
    }

    // ---- Overlay resources -------------------------------------------------------

    void PSE_GetOverlay2(const wchar_t* name, int withFallback, unsigned char** data, unsigned __int64* size)
    {
        UserInterface& ui = UserInterface::Instance();
        const LUnicodeString streamName = Text(name);
        LBuffer stream;
        try
        {
            stream = ui.GetOverlayManager().GetOverlay(streamName, ui.GetCurrentLanguage());
        }
        catch (OverlayManager::NotFound&)
        {
            if (withFallback == 0)
            {
                throw;
            }
            stream = ui.GetOverlayManager().GetOverlay(streamName, kFallbackOverlayLanguage);
        }
        // An empty stream still gets a block (of one byte), so that the caller
        // can free what it receives without testing.
        const unsigned int streamSize = stream.Size();
        unsigned char* block =
            static_cast<unsigned char*>(AllocateOrThrow(streamSize, __PRETTY_FUNCTION__, __LINE__));
        if (streamSize != 0)
        {
            memcpy(block, stream.Data(), streamSize);
        }
        *size = streamSize;
        *data = block;
    }

    // ---- Logging -----------------------------------------------------------------

    void PSE_LogErrorEvent(const wchar_t* text)
    {
        UserInterface::LogError(Text(text));
    }

    void PSE_LogInformationEvent(const wchar_t* text)
    {
        UserInterface::LogInformation(Text(text));
    }

    void PSE_LogWarningEvent(const wchar_t* text)
    {
        UserInterface::LogWarning(Text(text));
    }

    void PSE_NoGuiReportError(unsigned int code)
    {
        LPtrRef<LSharedMemory> block(new LSharedMemory(LUnicodeString(kNoGuiErrorBlockName), 0, 0));
        const uint32_t value = code;
        memcpy(block->GetAddress(), &value, sizeof(value));
    }

    // ---- The helper program and system information ---------------------------------

    unsigned int PSE_RunHelper(const wchar_t* parameters, unsigned int cancelAllowed)
    {
        return UserInterface::Instance().RunHelper(Text(parameters), cancelAllowed);
    }

    PseString PSE_CollectSystemInformation(int (*callback)(void*), void* context)
    {
        return MakePseString(CollectSystemInformation(callback, context));
    }

} // extern "C"
