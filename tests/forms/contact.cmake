# The contact window against real mail servers on 127.0.0.1: aiosmtpd (SMTP) and a private
# Dovecot (POP3), both with implicit TLS and throwaway certificates.
add_unit_test(NAME tst_contact
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_contact.cpp
  LIBS varnel_gui_test_base varnel_forms varnel_dovecot_testsupport varnel_mail_testsupport
  TIMEOUT 600)
