#!/usr/bin/env bash
# The Windows texts' examples, under Wine, from the ZIP unpacked at C:\Tools: the first run, the MPLAB X post-build line, and the code page of a .bat.
# needs: cmake g++ make unzip python3 file gzip groff dpkg-deb dpkg-shlibdeps x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix /usr/lib/wine/wine64
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
packages_built
wine_prefix wine64
wine=/usr/lib/wine/wine64
tools=$WINEPREFIX/drive_c/Tools
rm -rf "$tools"
unzip -q -j "build/packages/sornel-$version-win64.zip" -d "$tools"
readme=$tools/README.txt
manual=$tools/sornel.txt
# The one line of a text that begins, once its indent is gone, with start.
line_of() { tr -d '\r' < "$1" | sed -n "s/^ *\($2.*\)$/\1/p" | head -n 1; }
status_of() { "$@" > /dev/null 2>&1 && echo 0 || echo $?; }

# The first run, in the ZIP's own folder, on its DEMO.LST.
first=$(line_of "$readme" 'C:\\Tools\\sornel DEMO')
[ "$first" = 'C:\Tools\sornel DEMO' ]
(cd "$tools" && "$wine" cmd /c "$first" > /dev/null)
cmp "$tools/DEMO.FIX" tests/fixtures/DEMO.FIX
echo "README.txt's first run: cleaned"

# The post-build line, in the project's folder, as MPLAB X runs it: the
# listing cleaned beside it, and a missing one failing the build.
project=$(mktemp -d)/Blink.X
mkdir -p "$project/build/default/production"
cp examples/DEMO.LST "$project/build/default/production/main.lst"
for text in "$readme" "$manual"; do
  post_build=$(line_of "$text" 'C:\\Tools\\sornel.exe build')
  [ -n "$post_build" ] || { echo "$text shows no post-build line"; exit 1; }
  rm -f "$project/build/default/production/main.FIX"
  [ "$(cd "$project" && status_of "$wine" cmd /c "$post_build")" = 0 ]
  cmp "$project/build/default/production/main.FIX" tests/fixtures/DEMO.FIX
  mv "$project/build/default/production/main.lst" "$project/build/default/production/main.old"
  [ "$(cd "$project" && status_of "$wine" cmd /c "$post_build")" != 0 ]
  mv "$project/build/default/production/main.old" "$project/build/default/production/main.lst"
done
echo "the post-build line: cleans, and fails the build on a missing listing"

# What the texts say of a .bat's code page: a name in other letters typed
# into one saved as UTF-8 is not found (2); a for loop finds the listing.
letters=$(mktemp -d)
printf 'kept\r\n' > "$letters/Łódź.LST"
printf 'C:\\Tools\\sornel Łódź > nul\r\nexit %%errorlevel%%\r\n' > "$letters/typed.bat"
[ "$(cd "$letters" && status_of "$wine" cmd /c typed.bat)" = 2 ]
(cd "$letters" && "$wine" cmd /c 'for %f in (*.LST) do @C:\Tools\sornel %~nf > nul')
[ -e "$letters/Łódź.FIX" ]
echo "a .bat's code page: as the texts say"
rm -rf "$(dirname "$project")" "$letters"
