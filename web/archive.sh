#!/bin/sh
# Packs the site as a release archive that has the same bytes wherever and whenever it is built:
# names sorted, owned by root, modes 0644 and 0755, every time stamp the newest changelog entry's
# (a SOURCE_DATE_EPOCH already set wins), compressed with no name or time; and its checksum.
#   archive.sh SITE_FOLDER SOURCE_FOLDER ARCHIVE.tar.gz
set -eu
site=$1 source=$2 archive=$3
epoch=${SOURCE_DATE_EPOCH:-$(date -u -d "$(sed -n 's/^ -- .*  \([A-Z][a-z][a-z], .*\)$/\1/p' "$source/packaging/changelog.in" | head -n 1)" +%s)}
name=$(basename "$archive" .tar.gz)
tar --sort=name --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX --mtime="@$epoch" \
    --transform "s|^$(basename "$site")|$name|" -C "$(dirname "$site")" -cf - "$(basename "$site")" |
    gzip -9n >"$archive"
cd "$(dirname "$archive")"
sha256sum "$(basename "$archive")" >"$(basename "$archive").sha256"
