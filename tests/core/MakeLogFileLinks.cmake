# Prepares ProgramData trees whose file-logger files are links to files outside them, for the
# file logger's tests (Wine cannot make file links from a Windows program). One tree per case,
# each ROOT/<case>, the log folder Brevant/BVLOGS/<APP>/<EXE> in it; the targets are in
# ROOT/outside. Run with -DROOT=<folder> -DAPP=<application> -DEXE=<test program name>.
file(REMOVE_RECURSE "${ROOT}")
set(outside "${ROOT}/outside")
file(MAKE_DIRECTORY "${outside}/folder")
file(WRITE "${outside}/current.log" "keep")
file(WRITE "${outside}/next.log" "keep")
file(WRITE "${outside}/log.ini" "[Other]\r\nkeep=1\r\n")

function(log_folder case variable)
  set(folder "${ROOT}/${case}/Brevant/BVLOGS/${APP}/${EXE}")
  file(MAKE_DIRECTORY "${folder}")
  set(${variable} "${folder}" PARENT_SCOPE)
endfunction()

log_folder(current folder)
file(CREATE_LINK "${outside}/current.log" "${folder}/${EXE}000.log" SYMBOLIC)
log_folder(next folder)
file(CREATE_LINK "${outside}/next.log" "${folder}/${EXE}001.log" SYMBOLIC)
log_folder(dangling folder)
file(CREATE_LINK "${outside}/missing.log" "${folder}/${EXE}001.log" SYMBOLIC)
log_folder(settings folder)
file(CREATE_LINK "${outside}/log.ini" "${folder}/log.ini" SYMBOLIC)
# A folder holding a link named like the log folder, to be moved in place of the real level.
file(MAKE_DIRECTORY "${ROOT}/swap/staging")
file(CREATE_LINK "${outside}/folder" "${ROOT}/swap/staging/${EXE}" SYMBOLIC)
