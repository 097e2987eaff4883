// A stand-in for the PNG module whose library is not on the machine: it
// links libbday-missing-library.so.1 (built beside it from the same file),
// which no loader path leads to, so loading it fails as the real module's
// load does when the renderer's package is not installed.
#ifdef BDAY_MISSING_LIBRARY
extern "C" int bday_missing_library_value() {
  return 1;
}
#else
extern "C" int bday_missing_library_value();
extern "C" int bday_needs_missing_library() {
  return bday_missing_library_value();
}
#endif
