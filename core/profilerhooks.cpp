#include <core/profilerhooks.h>

IQVProfiler* g_pQVProfiler = nullptr;
