// A stand-in for the frame converter's context until the converter itself is part of the library:
// a context that holds nothing and converts nothing.
#include "api/front_end_converter.h"
#include <stdint.h>

#include "platform/heap.h"

namespace zelnar {

struct ConvertContext : HeapObject {
  int32_t unused = 0;
};

ConvertContext *create_convert_context(ConvertResolver) { return new (std::nothrow) ConvertContext; }

void destroy_convert_context(ConvertContext *context) { delete context; }

}  // namespace zelnar
