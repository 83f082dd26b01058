#pragma once

// Ids of the dialog templates of the executable and of their controls, of the
// executable's icon and of the windows' timers.

// Templates.
#define IDD_SIMPLE_WINDOW 2000
#define IDD_PROGRESS_BAR_WINDOW 2004
#define IDD_STARTUP_WINDOW 2046

// Controls every template may have.
#define IDC_BUTTON0 2000
#define IDC_BUTTON1 2001
#define IDC_BUTTON2 2002
#define IDC_BUTTON3 2003
#define IDC_LANGUAGE 2008
#define IDC_TEXT 2009
#define IDC_PROGRESS 2010
#define IDC_PICTURE 2014
#define IDC_HELP_LINK 2015

// The option window.
#define IDC_MINIMUM_HEIGHT 2047
#define IDC_GROUP_MISCELLANEOUS 2060
#define IDC_RADIO_REGISTER_EVENT_LOG 2061

// The product icon (icon group) of the executable.
#define IDI_PRODUCT 2004

// The windows' timers: the wait cursor and the refocus of every window, the
// progress bar's steps.
#define IDT_WAIT_CURSOR 0x1000
#define IDT_PROGRESS 0x1001
#define IDT_REFOCUS 0x1002
