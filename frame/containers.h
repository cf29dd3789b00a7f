// The typed containers shared by the library: string- and integer-keyed sets and maps
// iterated in bucket order, growable integer and interface-pointer arrays, and the holding
// pointer.
#pragma once

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/int_array.h>
#include "frame/int_set.h"
#include "frame/interface_array.h"
#include "frame/string_set.h"
