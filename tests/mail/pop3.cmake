# Header parsing of retrieved mail (pure functions, no network).
add_unit_test(NAME tst_headers SOURCES tst_headers.cpp LIBS varnel_mail)

# A private Dovecot POP3 server with implicit TLS, for the POP3 client and the windows.
add_library(varnel_dovecot_testsupport STATIC DovecotTestServer.cpp)
target_include_directories(varnel_dovecot_testsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(varnel_dovecot_testsupport PUBLIC varnel_mail_testsupport Qt6::Core Qt6::Network)

# The POP3 client against that server and against a scripted TLS server.
add_unit_test(NAME tst_pop3 SOURCES tst_pop3.cpp
              LIBS varnel_mail varnel_dovecot_testsupport varnel_mail_testsupport TIMEOUT 300)
