# Writes a gdk-pixbuf loader cache that lists LOADER and every loader in
# SYSTEM_LOADERS, with QUERY_LOADERS (gdk-pixbuf-query-loaders), to CACHE.
file(GLOB system_loaders "${SYSTEM_LOADERS}/*.so")
execute_process(COMMAND "${QUERY_LOADERS}" "${LOADER}" ${system_loaders}
                OUTPUT_FILE "${CACHE}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${QUERY_LOADERS} failed: ${result}")
endif()
