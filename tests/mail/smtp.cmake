# Helpers shared by every test that talks to a mail server: throwaway TLS certificates
# made with openssl, an aiosmtpd SMTP server with implicit TLS, and a port that refuses
# connections.
add_library(varnel_mail_testsupport STATIC TestCertificates.cpp SmtpTestServer.cpp RefusingPort.cpp)
target_include_directories(varnel_mail_testsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(varnel_mail_testsupport PRIVATE VARNEL_MAIL_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(varnel_mail_testsupport PUBLIC Qt6::Core Qt6::Network)

# MIME composition, address lists, dot-stuffing and settings (no network).
add_unit_test(NAME tst_mime SOURCES tst_mime.cpp LIBS varnel_mail)

# The SMTP client and the TLS connection against a real aiosmtpd server on 127.0.0.1.
add_unit_test(NAME tst_smtp SOURCES tst_smtp.cpp LIBS varnel_mail varnel_mail_testsupport TIMEOUT 600)
