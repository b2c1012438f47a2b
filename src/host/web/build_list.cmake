# Writes DIR/build.json: the page's files of one build, each with its
# SHA-256, and the build's version (the SHA-256 of those lines), for the
# service worker (sw.js), which takes a new build only when every one of
# its files has arrived as listed.
#   cmake -DDIR=site -DFILES="index.html;kupra2.js;..." -P build_list.cmake
set(lines "")
set(entries "")
foreach(f IN LISTS FILES)
  file(SHA256 "${DIR}/${f}" hash)
  string(APPEND lines "${hash}  ${f}\n")
  list(APPEND entries "    \"${f}\": \"${hash}\"")
endforeach()
string(SHA256 version "${lines}")
list(JOIN entries ",\n" body)
file(WRITE "${DIR}/build.json.new" "{\n  \"version\": \"${version}\",\n  \"files\": {\n${body}\n  }\n}\n")
file(COPY_FILE "${DIR}/build.json.new" "${DIR}/build.json" ONLY_IF_DIFFERENT)
file(REMOVE "${DIR}/build.json.new")
