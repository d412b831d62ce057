# `make deb`: a Debian package with the layout of `make install` under /usr.
# Its dependencies are the shared libraries the programs link, as
# dpkg-shlibdeps finds them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME belvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "BELVARO maintainers <maintainers@users.noreply.c-seed-b40bbaa3.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "weekly stock market analysis in the terminal")
# The synopsis is the summary above; CPack indents these lines below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "BELVARO helps a private investor time the purchase and sale of stocks from
weekly closing prices. Three programs (BLVMENU, BLVCHANG, BLVANALY) keep 41
weeks of history per stock in one file, MARKET.DAT, and give each stock its
range, moving averages, a trend summary and one recommendation.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
