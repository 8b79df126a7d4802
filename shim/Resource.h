#pragma once

// Registry scripts run by the system registrar.
#define IDR_PEXLO_APPID 101
#define IDR_BVPARENTALCONTROLS 201
