// The frame converter as the front end uses it: one context per stream, created with the front end
// and destroyed with it (convert/convert_context.h holds the interface).
#ifndef ZELNAR_API_FRONT_END_CONVERTER_H
#define ZELNAR_API_FRONT_END_CONVERTER_H

#include "convert/convert_context.h"

#endif
