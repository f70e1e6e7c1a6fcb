# The helpers folder: <prefix>/libexec/marlowen beside <prefix>/bin holds links to the system's
# ffmpeg and ffprobe. The application looks for its tools there and nowhere else.
find_program(MARLOWEN_FFMPEG ffmpeg REQUIRED)
find_program(MARLOWEN_FFPROBE ffprobe REQUIRED)

set(MARLOWEN_HELPERS_DIR ${CMAKE_BINARY_DIR}/libexec/marlowen)
file(MAKE_DIRECTORY ${MARLOWEN_HELPERS_DIR})
file(CREATE_LINK ${MARLOWEN_FFMPEG} ${MARLOWEN_HELPERS_DIR}/ffmpeg SYMBOLIC)
file(CREATE_LINK ${MARLOWEN_FFPROBE} ${MARLOWEN_HELPERS_DIR}/ffprobe SYMBOLIC)

install(CODE "
    set(helpers \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/marlowen\")
    file(MAKE_DIRECTORY \"\${helpers}\")
    file(CREATE_LINK \"${MARLOWEN_FFMPEG}\" \"\${helpers}/ffmpeg\" SYMBOLIC)
    file(CREATE_LINK \"${MARLOWEN_FFPROBE}\" \"\${helpers}/ffprobe\" SYMBOLIC)
    message(STATUS \"Linked ffmpeg and ffprobe into \${helpers}\")
")
