cmake_minimum_required(VERSION 3.25)
# Whether building the program builds what it loads by name: the dialog and
# picture libraries and the classifier (run-lotvel.sh builds the target
# lotvel alone). Asks the build's own graph.
#   cmake -DNINJA=ninja -DBUILD=build-dir -P program_inputs.cmake
execute_process(COMMAND ${NINJA} -C ${BUILD} -t inputs lotvel OUTPUT_VARIABLE inputs RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ninja -t inputs lotvel failed (${status})")
endif()
string(REPLACE "\n" ";" inputs "${inputs}")
set(missing "")
foreach(wanted bin/librarodoze.so bin/libzizadido.so gisengine/plan501_rsc)
  if(NOT wanted IN_LIST inputs)
    list(APPEND missing ${wanted})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "building lotvel does not build ${missing}")
endif()
message(STATUS "lotvel brings librarodoze.so, libzizadido.so and the classifier")
