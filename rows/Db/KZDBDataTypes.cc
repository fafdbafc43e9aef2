// The column value family instantiated once in the library, so every member
// of each type the row classes use is compiled and exported here.
#include "rows/Db/KZDBDataTypes.h"

template class KZDBPrimitiveType<int, &KZDB_int_format, 1>;
template class KZDBPrimitiveType<float, &KZDB_float_format, 2>;
template class KZDBPrimitiveType<long long, &KZDB___int64_format, 4>;
template class KZDBCompositeType<std::string, 6>;
template class KZDBCompositeType<KZTIMESTAMP_STRUCT, 5>;
