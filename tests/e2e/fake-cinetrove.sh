#!/bin/sh
# Stand-in for cinetrove.sh in the end-to-end bench. The harness puts it
# first on vdr's PATH as cinetrove.sh.
#
# Control directory: $CINETROVE_FAKE_DIR. For call number N (counted from 1)
# a file NAME.N wins over NAME:
#   exit            exit status (default 0)
#   moviedata       bytes copied to /tmp/moviedata (absent: left alone)
#   moviedata.link  /tmp/moviedata becomes a symbolic link to this path
#   img             bytes copied to /tmp/img.jpg (absent: left alone)
#   sleep           seconds to sleep before answering
#   signal          the script then kills itself with this signal (e.g. KILL)
#   private         answer and picture go to $CINETROVE_MOVIEDATA and
#                   $CINETROVE_IMG instead of the /tmp files
#   plant           a shell script run after the answer is written, to plant
#                   what another user would leave in /tmp
# Each call's arguments are written to call.N, every argument followed by a
# NUL byte, so they come back byte for byte, its environment to env.N (env
# -0), its pid to pid.N, and a line "fake.Call<TAB>N" goes to
# $CINETROVE_RECORD. The arguments are only ever expanded in double quotes
# and never evaluated.

d=${CINETROVE_FAKE_DIR:?}
n=$(cat "$d/count" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" > "$d/count"
: > "$d/call.$n"
for a in "$@"; do
   printf '%s\000' "$a" >> "$d/call.$n"
done
env -0 > "$d/env.$n"
echo $$ > "$d/pid.$n"
# mark the call in the bench's record, so tests see it among the OSD calls
[ -n "$CINETROVE_RECORD" ] && printf 'fake.Call\t%s\n' "$n" >> "$CINETROVE_RECORD"

pick() {
   if [ -e "$d/$1.$n" ]; then echo "$d/$1.$n"
   elif [ -e "$d/$1" ]; then echo "$d/$1"
   fi
}

answer=/tmp/moviedata
image=/tmp/img.jpg
if [ -n "$(pick private)" ]; then
   answer=${CINETROVE_MOVIEDATA:?}
   image=${CINETROVE_IMG:?}
fi
f=$(pick sleep); [ -n "$f" ] && sleep "$(cat "$f")"
f=$(pick moviedata); [ -n "$f" ] && cat "$f" > "$answer"
f=$(pick moviedata.link); [ -n "$f" ] && rm -f /tmp/moviedata && ln -s "$(cat "$f")" /tmp/moviedata
f=$(pick img); [ -n "$f" ] && cat "$f" > "$image"
f=$(pick plant); [ -n "$f" ] && sh "$f"
f=$(pick signal); [ -n "$f" ] && kill -s "$(cat "$f")" $$
status=0
f=$(pick exit); [ -n "$f" ] && status=$(cat "$f")
exit "$status"
