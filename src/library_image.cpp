// The shared library TvrKivoMs is assembled from the subsystem archives (see cmake/TvrTargets.cmake);
// this translation unit only gives the linker a target of its own.
