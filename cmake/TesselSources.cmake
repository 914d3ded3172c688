# Sources are picked up by folder: a component adds files to its folder and nothing here.
# The platform layer contributes exactly one backend.
function(tessel_collect_sources out)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
  if(WIN32)
    list(FILTER srcs EXCLUDE REGEX "/src/platform/posix/")
  else()
    list(FILTER srcs EXCLUDE REGEX "/src/platform/win32/")
  endif()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()
