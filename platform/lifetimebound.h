#pragma once

// Marks a parameter that a function's result points into: clang then warns
// (-Wdangling) where the result outlives the argument, as in
//     const WCHAR *name = platformText(folder + name);
// whose temporary string is gone at the end of the line. Other compilers do
// not know the attribute and get nothing.
#if __has_cpp_attribute(clang::lifetimebound)
#define QUARV_LIFETIMEBOUND [[clang::lifetimebound]]
#else
#define QUARV_LIFETIMEBOUND
#endif
