# Fails when a source file of the bridge, the runs or the application
# includes anything of the photo application but its scripting interface
# (photoapp/Scripting.h and the failures it reports, ScriptingErrors.h).
# Run with -DROOT=<the project's folder>.
set(found "")
foreach(layer IN ITEMS library detection app)
    file(GLOB sources "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]photoapp/")
        foreach(line IN LISTS includes)
            if(NOT line MATCHES "photoapp/(Scripting|ScriptingErrors)\\.h")
                list(APPEND found "${source}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()
if(found)
    list(JOIN found "\n" lines)
    message(FATAL_ERROR "Only the photo application's scripting interface may be included:\n${lines}")
endif()
