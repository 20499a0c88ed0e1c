// Several number tests compare with the C library's printf, strtol and strtof as the reference.
// The text form is defined by glibc's conversions; other C libraries differ in corners ("nan"
// for a negative NaN, what "0x" alone consumes, a 32-bit long), so those comparisons run only
// against glibc. The code under test is the same everywhere, and the Windows build's output is
// compared byte for byte with the Linux build's.
#pragma once

namespace testing_support {

#ifdef __GLIBC__
inline constexpr bool kGlibcReference = true;
#else
inline constexpr bool kGlibcReference = false;
#endif
inline constexpr const char* kGlibcReason = "the reference conversions are glibc's";

}  // namespace testing_support
