// The calmod shared library. Its entry points live in the files beside this one.
