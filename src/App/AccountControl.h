// The shell reaches the account through the cloud subsystem's interface.
#pragma once

#include "Cloud/AccountControl.h"
