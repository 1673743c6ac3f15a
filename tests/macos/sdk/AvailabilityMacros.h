// Stand-in for the SDK's older version switches; Qt's headers include it and read nothing from it
// that Availability.h does not give.
#pragma once

#include <Availability.h>
