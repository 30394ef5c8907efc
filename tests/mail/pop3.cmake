# Header parsing of retrieved mail (pure functions, no network).
add_unit_test(NAME tst_headers SOURCES tst_headers.cpp LIBS varnel_mail)
