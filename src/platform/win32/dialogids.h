// The settings dialog's template and controls, shared by the resource script and the dialog.
#pragma once

#define IDD_SETTINGS 100
#define IDC_IWAD 101
#define IDC_BROWSE 102
#define IDC_DELAY 103
#define IDC_CHANGE 104
#define IDC_BEASTS 105
#define IDC_BACKDROPS 106
#define IDC_SCALING 107
#define IDI_WADWALKR 1
