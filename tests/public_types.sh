#!/bin/sh
# The public headers must not use types whose size depends on
# _FILE_OFFSET_BITS: a caller built without large-file support would see a
# different layout of any structure holding them.
# Usage: public_types.sh HEADER...
hits=$(grep -nwE 'off_t|off64_t|ino_t|ino64_t|blkcnt_t|fsblkcnt_t|fsfilcnt_t|fpos_t|struct (stat|stat64|dirent|dirent64|statfs|statvfs)' "$@")
if [ -n "$hits" ]; then
    echo "offset-dependent types in public headers:" >&2
    echo "$hits" >&2
    exit 1
fi
echo "checked $# headers"
