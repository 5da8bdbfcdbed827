# Dear ImGui 1.86, one version and one configuration on both platforms, compiled here from its
# Debian source package (scripts/setup unpacks it into third_party/src).
#   imgui::core             the library itself, with 32-bit ImWchar (IMGUI_USE_WCHAR32) so that
#                           characters beyond the Basic Multilingual Plane (emoji in device names)
#                           can be baked; Debian's libimgui.a is built with 16-bit characters
#   imgui::glfw_opengl3     Linux: the GLFW and OpenGL 3 backends + GLFW
#   imgui::win32_opengl3    Windows: the Win32 and OpenGL 3 backends
set(_imgui ${NALVORO_THIRD_PARTY}/src/imgui-1.86+ds)
if(NOT EXISTS ${_imgui}/imgui.cpp)
    message(FATAL_ERROR "imgui sources are missing under ${_imgui}: run scripts/setup")
endif()
add_library(nalvoro_imgui_core STATIC ${_imgui}/imgui.cpp ${_imgui}/imgui_draw.cpp
                                      ${_imgui}/imgui_tables.cpp ${_imgui}/imgui_widgets.cpp)
target_include_directories(nalvoro_imgui_core SYSTEM PUBLIC ${_imgui})
# Every user of imgui.h must see the same ImWchar as the library.
target_compile_definitions(nalvoro_imgui_core PUBLIC IMGUI_USE_WCHAR32)
target_compile_options(nalvoro_imgui_core PRIVATE -w)
set_target_properties(nalvoro_imgui_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_library(imgui::core ALIAS nalvoro_imgui_core)

# imgui 1.86's OpenGL 3 loader loads 54 functions into a table of 53, so every backend start wrote
# one pointer past the table (upstream issue 4830, fixed in 1.87). The backend is compiled from a
# copy in the build tree, beside a copy of the loader whose table has room for all 54; the quoted
# include of the loader finds the file beside the source first.
set(_imgui_opengl3 ${CMAKE_BINARY_DIR}/imgui_opengl3)
file(READ ${_imgui}/backends/imgui_impl_opengl3_loader.h _loader)
string(REPLACE "GL3WglProc ptr[53];" "GL3WglProc ptr[54];" _loader_fixed "${_loader}")
if(_loader_fixed STREQUAL _loader)
    message(FATAL_ERROR "imgui_impl_opengl3_loader.h no longer has the 53-slot table this build corrects")
endif()
# Written through configure_file so an unchanged copy keeps its time stamp.
file(WRITE ${_imgui_opengl3}/loader.h.in "${_loader_fixed}")
configure_file(${_imgui_opengl3}/loader.h.in ${_imgui_opengl3}/imgui_impl_opengl3_loader.h COPYONLY)
configure_file(${_imgui}/backends/imgui_impl_opengl3.cpp ${_imgui_opengl3}/imgui_impl_opengl3.cpp COPYONLY)

if(WIN32)
    # The core asks the input method editor where the caret is.
    target_link_libraries(nalvoro_imgui_core PUBLIC imm32)

    add_library(nalvoro_imgui_win32_opengl3 STATIC ${_imgui}/backends/imgui_impl_win32.cpp
                                                   ${_imgui_opengl3}/imgui_impl_opengl3.cpp)
    target_include_directories(nalvoro_imgui_win32_opengl3 SYSTEM PUBLIC ${_imgui}/backends)
    target_compile_options(nalvoro_imgui_win32_opengl3 PRIVATE -w)
    target_link_libraries(nalvoro_imgui_win32_opengl3 PUBLIC nalvoro_imgui_core opengl32 gdi32 dwmapi)
    add_library(imgui::win32_opengl3 ALIAS nalvoro_imgui_win32_opengl3)
else()
    pkg_check_modules(NALVORO_GLFW REQUIRED IMPORTED_TARGET glfw3)
    add_library(nalvoro_imgui_glfw_opengl3 STATIC ${_imgui}/backends/imgui_impl_glfw.cpp
                                                  ${_imgui_opengl3}/imgui_impl_opengl3.cpp)
    target_include_directories(nalvoro_imgui_glfw_opengl3 SYSTEM PUBLIC ${_imgui}/backends)
    target_compile_options(nalvoro_imgui_glfw_opengl3 PRIVATE -w)
    # The OpenGL 3 backend loads libGL itself (dlopen).
    target_link_libraries(nalvoro_imgui_glfw_opengl3 PUBLIC nalvoro_imgui_core PkgConfig::NALVORO_GLFW
                                                            ${CMAKE_DL_LIBS})
    add_library(imgui::glfw_opengl3 ALIAS nalvoro_imgui_glfw_opengl3)
endif()
