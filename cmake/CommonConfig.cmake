# Settings every target of the project shares: link zul_common instead of
# setting flags per directory.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_library(zul_common INTERFACE)
target_compile_features(zul_common INTERFACE cxx_std_20)
target_compile_options(zul_common INTERFACE -Wall -Wextra)
# gio (pulled in by libvips) has a struct field named `signals`; keep Qt's
# keyword macros out of the way and spell Q_SIGNALS/Q_SLOTS/Q_EMIT instead.
target_compile_definitions(zul_common INTERFACE QT_NO_KEYWORDS)
target_include_directories(zul_common INTERFACE ${PROJECT_SOURCE_DIR})

# A sanitizer build: -DZUL_SANITIZE=address,undefined (any list -fsanitize=
# takes) instruments every target of the project, in a build folder of its
# own. UBSan stops at its first report instead of going on. The outside
# libraries stay as they are: their own code is not instrumented, only their
# calls into the C library that the sanitizers intercept.
set(ZUL_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined; empty for none")
if(ZUL_SANITIZE)
  add_compile_options(-fsanitize=${ZUL_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ZUL_SANITIZE})
  if(ZUL_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
