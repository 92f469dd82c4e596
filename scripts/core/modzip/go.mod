module quillon/scripts/core/modzip

go 1.22
