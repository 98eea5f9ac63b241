

t.proto"
T	
n (