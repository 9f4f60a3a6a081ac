#pragma once
// Where this build put the programs and libraries the tests run, and where the checkout is. A test
// program is given the ones it uses in a small source the build writes for it (tvr_test_paths), so the
// test sources hold no absolute path and a second clone of the same commit compiles none of them again.
namespace tvr::test::build {

extern const char* const kSourceDir;      // the checkout
extern const char* const kBuildDir;       // this build tree
extern const char* const kSharedLibrary;  // libTvrKivoMs.so
extern const char* const kBoardPreload;   // the simulated board, an LD_PRELOAD library
extern const char* const kKivosim;
extern const char* const kKivoctl;
extern const char* const kSbsclock;
extern const char* const kEngineAlone;    // the transaction engine linked with nothing above it
extern const char* const kLowerArchives;  // the protocol and transport archives, blank-separated
extern const char* const kDissector;      // the Wireshark dissector script

}  // namespace tvr::test::build
