# Shared by the package checks: test lines in GoogleTest's form, and the
# packages to check. Needs $top, $work and $suite set.

passed=0
failed=0
failures=

# check NAME COMMAND...: one test, passed when COMMAND succeeds; whatever
# COMMAND printed is shown only when it fails.
check() {
  name=$1
  shift
  echo "[ RUN      ] $suite.$name"
  if out=$("$@" 2>&1 </dev/null); then
     echo "[       OK ] $suite.$name"
     passed=$((passed + 1))
  else
     [ -n "$out" ] && printf '%s\n' "$out"
     echo "[  FAILED  ] $suite.$name"
     failed=$((failed + 1))
     failures="$failures$suite.$name
"
  fi
}

finish() {
  echo "[==========] $((passed + failed)) tests ran."
  echo "[  PASSED  ] $passed tests."
  if [ "$failed" -gt 0 ]; then
     echo "[  FAILED  ] $failed tests, listed below:"
     printf '%s' "$failures" | while IFS= read -r f; do
         echo "[  FAILED  ] $f"
     done
  fi
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
upstream=${version%-*}
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
plugin_deb=$work/vdr-plugin-cinetrove_${version}_$arch.deb
search_deb=$work/cinetrove-search_${version}_$arch.deb
changes=$work/vdr-plugin-cinetrove_${version}_$arch.changes

# Puts the packages into $work: those in $CINETROVE_PACKAGE_DEBS, or built
# by tools/build-deb from the last commit ($CINETROVE_PACKAGE_FROM=worktree:
# from the files as they are).
get_debs() {
  if [ -n "${CINETROVE_PACKAGE_DEBS:-}" ]; then
     echo "[==========] Checking the packages in $CINETROVE_PACKAGE_DEBS"
     cp "$CINETROVE_PACKAGE_DEBS"/*.deb "$CINETROVE_PACKAGE_DEBS"/*.changes \
        "$CINETROVE_PACKAGE_DEBS"/*.buildinfo "$work/"
  else
     from=
     [ "${CINETROVE_PACKAGE_FROM:-}" = worktree ] && from=--worktree
     echo "[==========] Building the packages from the $([ -n "$from" ] && echo work tree || echo last commit)"
     if ! sh "$top/tools/build-deb" $from "$work" >"$work/build.log" 2>&1; then
        tail -n 40 "$work/build.log"
     fi
  fi
}

both_built() {
  for deb in "$plugin_deb" "$search_deb"; do
      [ -f "$deb" ] || { echo "missing: $deb"; return 1; }
  done
}

# make_dataset DIR: IMDb's seven dataset files with one film in them, "The
# Godfather" (1972, German "Der Pate", directed by Francis Ford Coppola).
make_dataset() {
  mkdir -p "$1"
  t=$(printf '\t')
  while IFS='|' read -r f header row; do
      printf '%s\n%s\n' "$header" "$row" | tr '~' "$t" | gzip -c >"$1/$f"
  done <<ROWS
title.basics.tsv.gz|tconst~titleType~primaryTitle~originalTitle~isAdult~startYear~endYear~runtimeMinutes~genres|tt9100030~movie~The Godfather~The Godfather~0~1972~\\N~175~Crime,Drama
title.ratings.tsv.gz|tconst~averageRating~numVotes|tt9100030~9.2~2100000
title.akas.tsv.gz|titleId~ordering~title~region~language~types~attributes~isOriginalTitle|tt9100030~1~Der Pate~DE~\\N~imdbDisplay~\\N~0
title.crew.tsv.gz|tconst~directors~writers|tt9100030~nm9200020~nm9200020
title.principals.tsv.gz|tconst~ordering~nconst~category~job~characters|tt9100030~1~nm9200020~director~\\N~\\N
title.episode.tsv.gz|tconst~parentTconst~seasonNumber~episodeNumber|tt9100099~tt9100098~1~1
name.basics.tsv.gz|nconst~primaryName~birthYear~deathYear~primaryProfession~knownForTitles|nm9200020~Francis Ford Coppola~1939~\\N~director~tt9100030
ROWS
}
