#pragma once

// Adds the certificates of the configured extra CA file, if any, to the ones
// every TLS connection of this process trusts. Verification itself stays on:
// this is how a development build talks to a local HTTPS server.
void trustExtraCaCertificates();
