// The frame converter as the front end uses it: one context per stream, created with the front end
// and destroyed with it.
#ifndef ZELNAR_API_FRONT_END_CONVERTER_H
#define ZELNAR_API_FRONT_END_CONVERTER_H

#include "zelnar.h"

namespace zelnar {

struct ConvertContext;

// A host function that returns the address of a function by name ("malloc", "free"), or null.
using ConvertResolver = void *(ZELNAR_CALL *)(const char *name);

// A context that allocates through the resolver's functions, or through the library's heap without
// one; null when it cannot be allocated.
ConvertContext *create_convert_context(ConvertResolver resolver);
void destroy_convert_context(ConvertContext *context);

}  // namespace zelnar

#endif
