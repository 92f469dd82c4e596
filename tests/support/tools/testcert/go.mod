module quillon/tests/testcert

go 1.22
