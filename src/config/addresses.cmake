# Where the outside world is. These are fixed when the program is built; it has no run-time override.
set(ZEPHYN_SUPABASE_URL "" CACHE STRING "The backend: scheme and host, without a final slash")
set(ZEPHYN_SUPABASE_PUBLISHABLE_KEY "" CACHE STRING "The backend's publishable key")
set(ZEPHYN_SITE_BASE "" CACHE STRING "The product's web site, without a final slash")
set(ZEPHYN_SUPPORT_EMAIL "" CACHE STRING "The support address")
set(ZEPHYN_GEOIP_URL "" CACHE STRING "The geo-IP service")
set(ZEPHYN_SPEEDTEST_SERVERS_URL "https://librespeed.org/backend-servers/servers.php"
    CACHE STRING "The list of speed-test servers")

configure_file(config/built_in.cpp.in config/built_in.cpp @ONLY ESCAPE_QUOTES)
target_sources(zephyn_config PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/config/built_in.cpp)
