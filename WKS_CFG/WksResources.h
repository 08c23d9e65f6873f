#pragma once

// Registers the bundle ":/WKS_CFG/" (table definitions, client templates,
// translation module). It lives in a static library, where nothing else would
// link its initialiser; safe to call more than once.
void initWksResources();
