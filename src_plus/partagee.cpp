// The shared library's own unit: its contents are the static libraries linked whole
// into it (see CMakeLists.txt); nothing is defined here.
