/* The layouts as a C program sees them. */
#include "c_layout.h"

#define SIZE_FACT(type) {"sizeof " #type, sizeof(type)},
#define OFFSET_FACT(type, field) {#type "." #field, offsetof(type, field)},

const t_LayoutFact tvrCLayout[] = {TVR_LAYOUT_FACTS(SIZE_FACT, OFFSET_FACT)};
const size_t tvrCLayoutCount = sizeof tvrCLayout / sizeof tvrCLayout[0];
