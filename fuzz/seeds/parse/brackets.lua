L = [==[
line ]] ]=] ]==] --[[ comment
]] M = [[x]] --[=[ ]] ]=]
-- line comment
N = {[ [[k]] ] = 1}
