# Where the account password comes from: keyring (faked), memory, prompt (no network).
add_unit_test(NAME tst_passwords SOURCES tst_passwords.cpp FakeKeyring.h LIBS varnel_mail)
