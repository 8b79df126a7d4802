# Prepares a tree holding a link to a folder outside it, for the file-system tests (Wine
# cannot make folder links from a Windows program). Run with -DROOT=<folder>.
file(REMOVE_RECURSE "${ROOT}")
file(MAKE_DIRECTORY "${ROOT}/outside" "${ROOT}/tree")
file(WRITE "${ROOT}/outside/keep.txt" "keep")
file(WRITE "${ROOT}/tree/file.txt" "delete")
file(CREATE_LINK "${ROOT}/outside" "${ROOT}/tree/link" SYMBOLIC)
