// Resource identifiers of the settings window. Shared by the .rc script and the code.
#pragma once

#define IDD_PROPDIALOG 6000

#define IDC_PIN_KIND 6000
#define IDC_SAMPLE_FORMAT 6001
#define IDC_LENGTH 6006
#define IDC_AUTOUPDATE_IR 6007
#define IDC_MUTE 6008
#define IDC_AUTOUPDATE_DATA 6009
#define IDC_MUTE_COUPLE 6010
#define IDC_COUPLE 6011
#define IDC_DATA_SOURCE 6012
#define IDC_UPDATE_IR_NOW 6013
#define IDC_UPDATE_DATA_NOW 6014
#define IDC_FREQUENCY 6015
#define IDC_TIME 6016
#define IDC_ADD_COUPLE 6017
#define IDC_REMOVE_COUPLE 6018
#define IDC_UPDATE_ALL 6019
#define IDC_COUPLE_LABEL 6020
