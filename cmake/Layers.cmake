# The layers of the build, checked when the build is configured.
#
# Headers follow the link lines (see pagrin_library), so a library that
# includes a header of a library it does not link does not compile, as long as
# each include/ folder is published by one target alone: checked here too. What
# remains to check is the link graph itself. Every target of the project
# belongs to one layer of the table below; a layer names the layers directly
# below it, and the layers below those are below it as well. A link must point
# to a target of a layer below the linking target's own (never sideways, never
# up), and a layer without Qt (CORE) may only lie on layers without Qt and link
# no Qt library.
# pagrin_check_layers() walks every link of every target once.

# pagrin_layer(<name> CORE|QT [WITHIN] [BELOW <layers...>] [TARGETS <targets...>])
# Declares a layer after the layers it lies on, so the layers cannot form a cycle.
# WITHIN lets the layer's targets link one another as well.
function(pagrin_layer name kind)
  cmake_parse_arguments(ARG "WITHIN" "" "BELOW;TARGETS" ${ARGN})
  get_property(layers GLOBAL PROPERTY PAGRIN_LAYERS)
  if(name IN_LIST layers)
    message(FATAL_ERROR "Layer ${name} is declared twice")
  endif()
  set(below "")
  foreach(lower ${ARG_BELOW})
    if(NOT lower IN_LIST layers)
      message(FATAL_ERROR "Layer ${name} lies on ${lower}, which is not declared before it")
    endif()
    get_property(lower_qt GLOBAL PROPERTY PAGRIN_LAYER_QT_${lower})
    if(kind STREQUAL "CORE" AND lower_qt)
      message(FATAL_ERROR "Layer ${name} has no Qt but lies on ${lower}, which has")
    endif()
    get_property(lower_below GLOBAL PROPERTY PAGRIN_LAYER_BELOW_${lower})
    list(APPEND below ${lower} ${lower_below})
  endforeach()
  if(ARG_WITHIN)
    list(APPEND below ${name})
  endif()
  list(REMOVE_DUPLICATES below)
  foreach(target ${ARG_TARGETS})
    get_property(taken GLOBAL PROPERTY PAGRIN_TARGET_LAYER_${target})
    if(taken)
      message(FATAL_ERROR "${target} is in two layers: ${taken} and ${name}")
    endif()
    set_property(GLOBAL PROPERTY PAGRIN_TARGET_LAYER_${target} ${name})
  endforeach()
  if(kind STREQUAL "QT")
    set_property(GLOBAL PROPERTY PAGRIN_LAYER_QT_${name} TRUE)
  elseif(NOT kind STREQUAL "CORE")
    message(FATAL_ERROR "Layer ${name}: the kind is CORE or QT, not ${kind}")
  endif()
  set_property(GLOBAL PROPERTY PAGRIN_LAYER_BELOW_${name} ${below})
  set_property(GLOBAL APPEND PROPERTY PAGRIN_LAYER_TARGETS ${ARG_TARGETS})
  set_property(GLOBAL APPEND PROPERTY PAGRIN_LAYERS ${name})
endfunction()

# The table, lowest layers first. Every target defined under tests/ and bench/
# belongs to the top layer, tests, by its folder: the test programs, benchmarks
# and fuzz targets with their helpers (drivers, stand-in libraries), which they
# link.
pagrin_layer(interfaces CORE TARGETS pagrin_scaclient_abi pagrin_twain_protocol)
pagrin_layer(base CORE TARGETS pagrin_base)
pagrin_layer(platform CORE BELOW base TARGETS pagrin_platform)
pagrin_layer(platform_qt QT BELOW platform TARGETS pagrin_platform_qt)
pagrin_layer(pdf_base CORE BELOW platform TARGETS pagrin_pdf_base)
pagrin_layer(pdf_xml CORE BELOW pdf_base TARGETS pagrin_xml)
pagrin_layer(pdf_codec CORE BELOW pdf_base TARGETS pagrin_pdf_codec)
pagrin_layer(pdf_crypto CORE BELOW pdf_base TARGETS pagrin_pdf_crypto)
pagrin_layer(pdf_syntax CORE BELOW pdf_codec TARGETS pagrin_pdf_syntax)
pagrin_layer(pdf_document CORE BELOW pdf_syntax pdf_crypto TARGETS pagrin_pdf_document)
pagrin_layer(pdf_card CORE BELOW pdf_crypto interfaces TARGETS pagrin_pdf_card)
pagrin_layer(pdf_sign CORE BELOW pdf_document pdf_card TARGETS pagrin_pdf_sign)
# The toolkit's Qt parts: seal images, page rendering, the dialogs.
pagrin_layer(pdf_qt QT BELOW pdf_sign TARGETS pagrin_pdf_seal pagrin_pdf_render pagrin_pdf_ui)
pagrin_layer(imaging CORE BELOW platform TARGETS pagrin_imaging)
pagrin_layer(twain_import CORE BELOW platform interfaces TARGETS pagrin_twain_import)
pagrin_layer(scanner QT BELOW twain_import TARGETS pagrin_scanner)
pagrin_layer(scanner_ui QT BELOW scanner TARGETS pagrin_scanner_ui)
pagrin_layer(workbench_core CORE BELOW pdf_sign pdf_xml imaging TARGETS pagrin_workbench_core)
pagrin_layer(workbench_ui QT BELOW workbench_core scanner_ui platform_qt TARGETS pagrin_workbench_ui)
pagrin_layer(host_frame CORE BELOW pdf_xml TARGETS pagrin_hostframe)
pagrin_layer(host_requests CORE BELOW host_frame workbench_core TARGETS pagrin_hostrequests)
# The Qt services the program and the library install, in one function.
pagrin_layer(qt_services QT BELOW workbench_ui platform_qt pdf_qt TARGETS pagrin_qt_services)
pagrin_layer(standalone QT BELOW qt_services TARGETS pagrin_standalone)
# Outside-facing libraries and tools of their own: the CA client and its fakes,
# the simulated TWAIN source manager, the plain C host.
pagrin_layer(tools CORE BELOW platform interfaces
  TARGETS SCAClient scaclient_fake scaclient_partial twaindsm pagrin-host)
pagrin_layer(programs QT BELOW standalone host_requests qt_services
  TARGETS PagrinScan pagrinScanCtrl draw_widget_pictures)
pagrin_layer(tests QT WITHIN BELOW programs tools)

# The layer of <target> defined in folder <dir>, or "" when it has none.
function(_pagrin_target_layer target dir out)
  get_property(layer GLOBAL PROPERTY PAGRIN_TARGET_LAYER_${target})
  if(NOT layer)
    foreach(top tests bench)
      string(FIND "${dir}/" "${PROJECT_SOURCE_DIR}/${top}/" at)
      if(at EQUAL 0)
        set(layer tests)
      endif()
    endforeach()
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# Whether <item> (a link item that names an outside target) is or reaches Qt.
function(_pagrin_reaches_qt item out)
  set(found FALSE)
  set(seen "")
  set(todo ${item})
  while(todo)
    list(POP_FRONT todo t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(t MATCHES "^Qt6?::")
      set(found TRUE)
      break()
    endif()
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(APPEND todo ${libs})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Checks every link of <target> (of folder <dir>) once.
function(_pagrin_check_target_links target dir)
  _pagrin_target_layer(${target} "${dir}" layer)
  if(NOT layer)
    message(FATAL_ERROR "${target} (${dir}) has no layer: add it to the table in "
      "cmake/Layers.cmake")
  endif()
  get_property(below GLOBAL PROPERTY PAGRIN_LAYER_BELOW_${layer})
  get_property(qt GLOBAL PROPERTY PAGRIN_LAYER_QT_${layer})
  get_target_property(type ${target} TYPE)
  set(props INTERFACE_LINK_LIBRARIES)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND props LINK_LIBRARIES)
  endif()
  set(links "")
  foreach(prop ${props})
    get_target_property(libs ${target} ${prop})
    if(libs)
      list(APPEND links ${libs})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES links)
  foreach(link ${links})
    # Generator expressions such as $<LINK_ONLY:x> wrap a target name.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(NOT TARGET ${link})
      continue()  # a system library such as dl
    endif()
    get_target_property(aliased ${link} ALIASED_TARGET)
    if(aliased)
      set(link ${aliased})
    endif()
    get_target_property(imported ${link} IMPORTED)
    if(imported)
      if(NOT qt)
        _pagrin_reaches_qt(${link} reaches)
        if(reaches)
          message(FATAL_ERROR "${target} (layer ${layer}, without Qt) links the Qt library ${link}")
        endif()
      endif()
      continue()
    endif()
    get_target_property(link_dir ${link} SOURCE_DIR)
    _pagrin_target_layer(${link} "${link_dir}" link_layer)
    if(NOT link_layer IN_LIST below)
      message(FATAL_ERROR "${target} (layer ${layer}) links ${link} of layer "
        "${link_layer}, which is not below ${layer}")
    endif()
  endforeach()
endfunction()

# Checks that the include/ folders <target> publishes are published by no
# other target: a target that links one of two such targets would see the
# headers of both.
function(_pagrin_check_published_headers target)
  get_target_property(folders ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT folders)
    return()
  endif()
  foreach(folder ${folders})
    if(NOT folder MATCHES "/include$")
      continue()
    endif()
    get_property(owner GLOBAL PROPERTY PAGRIN_HEADERS_OF_${folder})
    if(owner AND NOT owner STREQUAL target)
      message(FATAL_ERROR "${target} publishes ${folder}, the headers of ${owner}: a target "
        "that links only one of them would see the headers of both. Give each library an "
        "include folder of its own")
    endif()
    set_property(GLOBAL PROPERTY PAGRIN_HEADERS_OF_${folder} ${target})
  endforeach()
endfunction()

# Fails the configuration when a target of <dir> or its subfolders has no layer
# or links a target that is not below its layer or, in a layer without Qt, Qt,
# or publishes an include/ folder of another target; called on the top folder,
# also when the table names a target that is gone.
function(pagrin_check_layers dir)
  if(dir STREQUAL PROJECT_SOURCE_DIR)
    get_property(tabled GLOBAL PROPERTY PAGRIN_LAYER_TARGETS)
    foreach(target ${tabled})
      if(NOT TARGET ${target})
        message(FATAL_ERROR "cmake/Layers.cmake gives a layer to ${target}, which is no target")
      endif()
    endforeach()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    _pagrin_check_target_links(${target} ${dir})
    _pagrin_check_published_headers(${target})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    pagrin_check_layers(${subdir})
  endforeach()
endfunction()
