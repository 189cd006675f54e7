{"format":"lotvel-rsc","version":1,"layers":[{"key":"L","name":"С"}],
"semantics":[{"code":4,"key":"DEPTH","name":"d","unit":"m"}],
"objects":[{"code":12120000,"local":"mark","key":"TRACK_POINT","name":"t","layer":1,"semantics":[4],"style":{"color":"#0000FF"}},
{"code":93150000,"local":3,"key":"FIX_LABEL","name":"l","layer":1,"bot":0,"top":0,"scalable":true}]}