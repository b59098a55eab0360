# cmake -DMODULE=... -DWORKER=... -DOUT=... -P bundle.cmake: writes OUT, one
# function converterWorker() holding the module's script and then worker.js.
file(READ ${MODULE} module)
file(READ ${WORKER} worker)
file(WRITE ${OUT} "// The converter's worker: started by app.js from this function's text.\n"
                  "function converterWorker() {\n${module}\n${worker}\n}\n")
