# SPDX-License-Identifier: MIT
# cmake -DFILE=PATH -P RemoveRpath.cmake: drops PATH's RPATH/RUNPATH, the
# build tree's placeholder (whose empty entries would make the loader look
# in the current folder), from a copy that is to be loaded elsewhere.
file(RPATH_REMOVE FILE "${FILE}")
